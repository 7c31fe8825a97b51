# The development tools: the GIF encoder, the local message server and, end to end,
# the demo host loading the real plug-in against the real server.
if(TARGET message-server)
  mc_add_test(tst_gif_writer NO_CORE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gif_writer.cpp
    LIBS mcpictures)

  mc_add_test(tst_message_server NO_CORE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_message_server.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.h
            ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.cpp
    LIBS mccore Qt5::GuiPrivate)
  target_include_directories(tst_message_server PRIVATE
    ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tools/message-server)
  target_compile_definitions(tst_message_server PRIVATE
    MC_MESSAGE_SERVER_PATH="$<TARGET_FILE:message-server>")
  add_dependencies(tst_message_server message-server)
endif()

if(TARGET demo-host AND TARGET message-server)
  mc_add_test(tst_demo_host NO_CORE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demo_host.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.h
            ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.cpp
    LIBS demohostcore)
  set_target_properties(tst_demo_host PROPERTIES AUTORCC ON)
  target_include_directories(tst_demo_host PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(tst_demo_host PRIVATE
    MC_MESSAGE_SERVER_PATH="$<TARGET_FILE:message-server>"
    MC_PLUGIN_PATH="$<TARGET_FILE:RQMessageCenter>")
  add_dependencies(tst_demo_host message-server RQMessageCenter)

  # The real demo host run as a user runs it: end to end, and its command line.
  foreach(demo_test tst_demo_e2e tst_demo_cli)
    mc_add_test(${demo_test} NO_CORE TIMEOUT 600
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${demo_test}.cpp
              ${CMAKE_CURRENT_LIST_DIR}/DemoHostProcess.h
              ${CMAKE_CURRENT_LIST_DIR}/DemoHostProcess.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.h
              ${CMAKE_CURRENT_LIST_DIR}/ServerProcess.cpp)
    target_include_directories(${demo_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(${demo_test} PRIVATE
      MC_MESSAGE_SERVER_PATH="$<TARGET_FILE:message-server>"
      MC_DEMO_HOST_PATH="$<TARGET_FILE:demo-host>"
      MC_PLUGIN_PATH="$<TARGET_FILE:RQMessageCenter>"
      MC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MC_BUILD_DIR="${CMAKE_BINARY_DIR}"
      MC_GA_SECRET_FOR_TEST="${MC_GA_API_SECRET}")
    add_dependencies(${demo_test} message-server demo-host RQMessageCenter)
  endforeach()
  # It runs scripts/demo.sh, which builds in this tree, as cpack does in tst_package.
  set_tests_properties(tst_demo_cli PROPERTIES RESOURCE_LOCK mc_build_tree)
endif()

# The JSON Schemas of docs/schema/ against the built-in scenario and the examples of
# docs/scenario.md, and against a table of broken documents (python3-jsonschema).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME tst_scenario_schemas
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_schemas.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(tst_scenario_schemas PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endif()
