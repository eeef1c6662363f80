# The engine bridge and the preview's working copy.
target_sources(zuvo_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ZUVBridge.h ${CMAKE_CURRENT_LIST_DIR}/ZUVBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZUVProxy.h ${CMAKE_CURRENT_LIST_DIR}/ZUVProxy.cpp
)
target_link_libraries(zuvo_ui PUBLIC zuvo_hostlayer)
