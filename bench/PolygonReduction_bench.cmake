# The polygon reduction next to meshoptimizer's simplifier; without
# meshoptimizer (libmeshoptimizer-dev) the program is left out of the build.
find_package(meshoptimizer QUIET)
set(PolygonReduction_bench_LIBS KSN_GUI)
if(meshoptimizer_FOUND)
  list(APPEND PolygonReduction_bench_LIBS meshoptimizer::meshoptimizer)
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PolygonReduction_bench.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS KSN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
