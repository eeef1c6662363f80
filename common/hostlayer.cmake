# The host layer (zuvo_hostlayer) and the plug-in module the host loads (Zuvo.so).
set(ZUVO_HOSTLAYER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ColorUtilities.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FilterBigDocument.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVOperation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVParameters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVPlugin.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVRegistry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZUVScripting.cpp
)
# The entry file belongs to the module, so that PluginMain is always linked in
# and exported; tests that call PluginMain compile it themselves.
set(ZUVO_PLUGINMAIN_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PluginMain.cpp)

add_library(zuvo_hostlayer STATIC ${ZUVO_HOSTLAYER_SOURCES})
target_include_directories(zuvo_hostlayer PUBLIC ${CMAKE_SOURCE_DIR}/common ${CMAKE_SOURCE_DIR}/hostapi)
target_link_libraries(zuvo_hostlayer PUBLIC zuvo_engine)
set_target_properties(zuvo_hostlayer PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The dialog library from ui/ is linked whole into this target by
# ui/CMakeLists.txt: it registers itself through ZUVPlugin::SetDialogFactory
# from a static initialiser, which the linker would otherwise drop.
add_library(Zuvo MODULE ${ZUVO_PLUGINMAIN_SOURCE} ${CMAKE_CURRENT_SOURCE_DIR}/PluginLoad.cpp)
target_link_libraries(Zuvo PRIVATE zuvo_hostlayer)
set_target_properties(Zuvo PROPERTIES
  PREFIX ""
  OUTPUT_NAME Zuvo
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# PluginMain is the one export: symbols of the static libraries stay inside.
target_link_options(Zuvo PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
# The module starts worker threads (oneTBB, Qt) and links Qt, which cannot be
# unloaded under live threads: a host's dlclose leaves it in place.
target_link_options(Zuvo PRIVATE -Wl,-z,nodelete)
