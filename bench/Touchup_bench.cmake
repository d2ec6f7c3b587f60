set(Touchup_bench_LIBS KSN_Tools_Touchup KSN_Document)
# The project needs the default brush shape from the source tree's main folder.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/Touchup_bench.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS KSN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
