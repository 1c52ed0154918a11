# The client folder of a build: build/<preset>/client/, the tree an
# installation holds, made by the target `client`:
#
#   client/studara, libplatwin.so      the launcher and its library
#   client/Launcher.xml                naming the one version folder
#   client/<version>/                  the client's libraries, the host frame
#                                      stand-in, the plug-ins, settings.ini;
#                                      the engines' libraries in agorasdk/
#                                      and zqsdk/ below it
#
# ORV_CLIENT_TREE_FILES is the one list of what goes in (pack-payload's
# stage arguments); the package of a build without tests packs this folder
# (setup/CMakeLists.txt). A library joins the list once its target exists.
set(ORV_CLIENT_VERSION 2.0.0.20)
set(ORV_CLIENT_DIR ${CMAKE_BINARY_DIR}/client)
set(ORV_CLIENT_TREE_FILES --install $<TARGET_FILE:studara> --install $<TARGET_FILE:platwin>)
set(ORV_CLIENT_TREE_DEPS studara platwin)
foreach(lib kornel framlek linkora quirel tessim jeskel mediora platwin plataudio wexa molvane
    zindle nerrit morvane vistrel kavrin drovil fenwix ostrel wbcommon portavo hostrel pravis
    stavlo brenlo pellor dovadavov)
  if(TARGET ${lib})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND ORV_CLIENT_TREE_FILES --version-file $<TARGET_FILE:${lib}>)
      list(APPEND ORV_CLIENT_TREE_DEPS ${lib})
    endif()
  endif()
endforeach()
# The engines' application ids that the media library falls back to lie
# beside it: without them neither engine starts.
if(TARGET mediora)
  list(APPEND ORV_CLIENT_TREE_FILES
      --version-file ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/sdkconfig.default.ini)
  list(APPEND ORV_CLIENT_TREE_DEPS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/sdkconfig.default.ini)
endif()
# The engines' libraries load from sub-folders of the media library's.
foreach(pair agora_rtc_sdk:agorasdk cumora:zqsdk)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 lib)
  list(GET pair 1 sub)
  if(TARGET ${lib})
    list(APPEND ORV_CLIENT_TREE_FILES
        --version-file $<TARGET_FILE:${lib}>:${sub}/$<TARGET_FILE_NAME:${lib}>)
    list(APPEND ORV_CLIENT_TREE_DEPS ${lib})
  endif()
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ORV_PACK_PAYLOAD ${CMAKE_SOURCE_DIR}/installer/tools/pack-payload)
set(ORV_CLIENT_STAMP ${CMAKE_BINARY_DIR}/client.stamp)
add_custom_command(OUTPUT ${ORV_CLIENT_STAMP}
    COMMAND Python3::Interpreter ${ORV_PACK_PAYLOAD} stage ${ORV_CLIENT_DIR} --flat
            --version ${ORV_CLIENT_VERSION} ${ORV_CLIENT_TREE_FILES}
    COMMAND ${CMAKE_COMMAND} -E touch ${ORV_CLIENT_STAMP}
    DEPENDS ${ORV_CLIENT_TREE_DEPS} ${ORV_PACK_PAYLOAD}
    COMMENT "Laying out the client folder client/"
    VERBATIM)
add_custom_target(client DEPENDS ${ORV_CLIENT_STAMP})
