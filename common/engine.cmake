add_library(zuvo_engine STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVShared.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVSuites.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVBuffer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVDissolve.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVDissolveStages.cpp
)
target_include_directories(zuvo_engine PUBLIC ${CMAKE_SOURCE_DIR}/common ${CMAKE_SOURCE_DIR}/hostapi)
target_link_libraries(zuvo_engine PUBLIC TBB::tbb Threads::Threads)
