# Our OBJ import against a second reader, when that one is installed. The
# project made for the whole import needs the default brush shape from the
# source tree's main folder.
set(ObjRead_bench_LIBS KSN_FileFormats)
find_package(tinyobjloader QUIET)
if(TARGET tinyobjloader::tinyobjloader)
  list(APPEND ObjRead_bench_LIBS tinyobjloader::tinyobjloader)
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ObjRead_bench.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS KSN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
