# The subdivide tool's pass next to OpenSubdiv's bilinear scheme, when
# OpenSubdiv is installed (the interface library comes from SubD_bench.cmake,
# which the alphabetical walk includes first).
set(Subdivide_bench_LIBS KSN_GUI)
if(TARGET ksn_subd_bench_osd)
  list(APPEND Subdivide_bench_LIBS ksn_subd_bench_osd)
endif()
# The project needs the default brush shape from the source tree's main folder.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/Subdivide_bench.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS KSN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
