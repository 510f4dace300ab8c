# The allocation sweep's world and rows, one file per layer, in the one
# sweep program.
file(GLOB ALLOC_SWEEP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/alloc_sweep/*.cpp)
target_sources(test_alloc_sweep PRIVATE ${ALLOC_SWEEP_SOURCES})
