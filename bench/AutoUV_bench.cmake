set(AutoUV_bench_LIBS KSN_Tools_Model KSN_Document)
# The surfaces and the overlap check are the tests' own.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AutoUV_bench.cpp APPEND PROPERTY
             INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/tests/KSN-Vessuna-Code/Tools/Model)
