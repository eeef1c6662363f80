target_sources(zuvo_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/GPUUtilities.cpp)
target_link_libraries(zuvo_engine PUBLIC OpenCL::OpenCL)
