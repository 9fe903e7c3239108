"""Raster images to vector drawings, as linovra-convert makes them."""
import os
from typing import Optional, Union

import numpy
import numpy.typing

__version__: str

# A path, the bytes of an image file, or uint8 pixels (H x W grey,
# H x W x 3 RGB, H x W x 4 RGBA), top row first.
Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, numpy.typing.NDArray[numpy.uint8]]

class Error(ValueError):
    """A conversion failed; str(error) is the converter's reason."""
    filename: Optional[str]

class FileError(OSError, Error):
    """A file could not be read or written."""

class Result(str):
    """What convert_file() wrote: the path (the first page's file when each
    page has a file of its own), with the counts linovra-convert --report
    gives."""
    pages: int
    paths: int
    layers: int
    def __new__(cls, output: str, pages: int, paths: int, layers: int) -> Result: ...
    @property
    def output(self) -> str: ...
    def __fspath__(self) -> str: ...

def convert(
    source: Source,
    format: str = "svg",
    colors: Union[str, int] = "bw",
    scale: str = "1:1",
    *,
    layers: Optional[str] = None,
    background: Optional[str] = None,
    backdrop: bool = False,
    turdsize: Optional[int] = None,
    alphamax: Optional[float] = None,
    opttolerance: Optional[float] = None,
    turnpolicy: Optional[str] = None,
    no_curve_opt: bool = False,
    box: Optional[int] = None,
    balance: Optional[float] = None,
    trace: Optional[str] = None,
    max_stroke_width: Optional[float] = None,
    stroke_tolerance: Optional[float] = None,
    max_pixels: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
    all_pages: bool = False,
    crs: Optional[str] = None,
    flatten: Optional[float] = None,
    nodata: Optional[float] = None,
) -> bytes: ...

def convert_file(
    input: Source,
    # A folder (a path ending in "/", or an existing folder) or the file.
    output: Union[str, os.PathLike[str]],
    format: str = "svg",
    colors: Union[str, int] = "bw",
    scale: str = "1:1",
    *,
    layers: Optional[str] = None,
    background: Optional[str] = None,
    backdrop: bool = False,
    turdsize: Optional[int] = None,
    alphamax: Optional[float] = None,
    opttolerance: Optional[float] = None,
    turnpolicy: Optional[str] = None,
    no_curve_opt: bool = False,
    box: Optional[int] = None,
    balance: Optional[float] = None,
    trace: Optional[str] = None,
    max_stroke_width: Optional[float] = None,
    stroke_tolerance: Optional[float] = None,
    max_pixels: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
    all_pages: bool = False,
    crs: Optional[str] = None,
    flatten: Optional[float] = None,
    nodata: Optional[float] = None,
) -> Result: ...

def prepare(
    source: Source,
    colors: Union[str, int] = "bw",
    *,
    layers: Optional[str] = None,
    background: Optional[str] = None,
    backdrop: bool = False,
    turdsize: Optional[int] = None,
    alphamax: Optional[float] = None,
    opttolerance: Optional[float] = None,
    turnpolicy: Optional[str] = None,
    no_curve_opt: bool = False,
    box: Optional[int] = None,
    balance: Optional[float] = None,
    trace: Optional[str] = None,
    max_stroke_width: Optional[float] = None,
    stroke_tolerance: Optional[float] = None,
    max_pixels: Optional[int] = None,
    max_memory: Union[int, str, None] = None,
) -> numpy.typing.NDArray[numpy.uint8]: ...

def formats() -> dict[str, str]: ...

def is_image(path: Union[str, os.PathLike[str]]) -> bool: ...
