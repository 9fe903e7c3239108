# Fails when a module includes a header of a module above it. Modules from
# the bottom up: imaging, prep, trace and beside it centerline and planar,
# then gis and writers side by side (the writer registry above both), app,
# cli; trace/ must build without writers/, and the modules on one floor reach
# only down. Only the GIS plugin includes GDAL.
set(rules
  "imaging|prep/ trace/ centerline/ planar/ gis/ writers/ app/ cli/"
  "prep|trace/ centerline/ planar/ gis/ writers/ app/ cli/"
  "trace|centerline/ planar/ gis/ writers/ app/ cli/"
  "centerline|planar/ gis/ writers/ app/ cli/"
  "planar|centerline/ gis/ writers/ app/ cli/"
  "gis|centerline/ planar/ writers/ app/ cli/"
  "gis/plugin|centerline/ planar/ writers/ app/ cli/"
  "writers|centerline/ planar/ gis/ app/ cli/ writers/writer_registry.h")
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 module)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB files ${SOURCE_DIR}/${module}/*.h ${SOURCE_DIR}/${module}/*.cpp)
  list(REMOVE_ITEM files ${SOURCE_DIR}/writers/writer_registry.cpp ${SOURCE_DIR}/writers/writer_registry.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS forbidden)
        string(FIND "${line}" "\"${prefix}" at)
        if(at GREATER -1)
          file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
          string(APPEND faults "  ${name}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file IN LISTS sources)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  if(name MATCHES "^(gis/plugin/|build)")
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^#include <(gdal|ogr|cpl_)")
  foreach(line IN LISTS includes)
    string(APPEND faults "  ${name}: ${line} (GDAL belongs to the GIS plugin)\n")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that point up the module order:\n${faults}")
endif()
message(STATUS "every include points down the module order")
