# The OpenCL back end, over the core API through the ICD loader. Nothing here
# runs OpenCL at build time: the kernels are compiled when an engine is made.
target_sources(zuvo_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/GPUUtilities.cpp)
target_compile_definitions(zuvo_engine PUBLIC CL_TARGET_OPENCL_VERSION=120)
target_link_libraries(zuvo_engine PUBLIC OpenCL::OpenCL)
