"""Writes the small georeferenced rasters the map tests convert."""


def write_geotiff(path, pixels, geotransform, epsg, nodata=None):
    """A one-band byte GeoTIFF of `pixels` (rows of values) placed by GDAL's
    six-number `geotransform` in the CRS EPSG:`epsg`, with `nodata` set on
    its band when given."""
    from osgeo import gdal, osr  # only the map tests need GDAL's bindings

    gdal.UseExceptions()
    height, width = pixels.shape
    image = gdal.GetDriverByName("GTiff").Create(path, width, height, 1, gdal.GDT_Byte)
    image.SetGeoTransform(geotransform)
    system = osr.SpatialReference()
    system.ImportFromEPSG(epsg)
    image.SetProjection(system.ExportToWkt())
    band = image.GetRasterBand(1)
    band.WriteArray(pixels)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    image = None  # GDAL writes the file as it closes it
    return path
