# The pages: ui/ is built by its own npm project (npm ci, then npm run build into ui/dist), then
# every built file is brotli-compressed into a generated C++ asset table compiled into the
# program. The same build writes the scripts the shell injects into the pages (ui/src/bridge)
# to ui/dist-bridge, which become text constants of the Linux platform layer.
set(TAVRIN_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TAVRIN_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)

add_executable(tavrin_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tavrin_embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)

if(EXISTS ${TAVRIN_UI_DIR}/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  set(_ci_stamp ${CMAKE_BINARY_DIR}/generated/ui-npm-ci.stamp)
  set(_dist_stamp ${CMAKE_BINARY_DIR}/generated/ui-dist.stamp)
  # npm keeps its download cache outside the clone (its default ~/.npm, or npm_config_cache).
  # The pages' own script runs npm ci when node_modules is missing or older than the lock file,
  # under the same file lock as the pages' tests.
  add_custom_command(OUTPUT ${_ci_stamp}
    COMMAND bash ${TAVRIN_UI_DIR}/scripts/ensure-node-modules.sh
    COMMAND ${CMAKE_COMMAND} -E touch ${_ci_stamp}
    WORKING_DIRECTORY ${TAVRIN_UI_DIR}
    DEPENDS ${TAVRIN_UI_DIR}/package.json ${TAVRIN_UI_DIR}/package-lock.json
    COMMENT "Installing the pages' packages (npm ci)"
    USES_TERMINAL)
  file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS
    ${TAVRIN_UI_DIR}/src/* ${TAVRIN_UI_DIR}/styles/* ${TAVRIN_UI_DIR}/public/* ${TAVRIN_UI_DIR}/config/*
    ${TAVRIN_UI_DIR}/mock/*)
  file(GLOB _ui_top CONFIGURE_DEPENDS ${TAVRIN_UI_DIR}/*.html ${TAVRIN_UI_DIR}/*.ts ${TAVRIN_UI_DIR}/*.json
    ${TAVRIN_UI_DIR}/*.js ${TAVRIN_UI_DIR}/*.mjs)
  add_custom_command(OUTPUT ${_dist_stamp}
    COMMAND ${NPM_EXECUTABLE} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${_dist_stamp}
    WORKING_DIRECTORY ${TAVRIN_UI_DIR}
    DEPENDS ${_ci_stamp} ${_ui_sources} ${_ui_top}
    COMMENT "Building the pages (npm run build)"
    USES_TERMINAL)
  set(_pages_dir ${TAVRIN_UI_DIR}/dist)
  set(_pages_deps ${_dist_stamp})
  set(_bridge_dir ${TAVRIN_UI_DIR}/dist-bridge)
else()
  message(FATAL_ERROR "The pages and the page API scripts are built from ui/, which has no package.json")
endif()

add_custom_command(OUTPUT ${TAVRIN_PAGES_CPP}
  COMMAND tavrin_embed_assets ${_pages_dir} ${TAVRIN_PAGES_CPP}
  DEPENDS tavrin_embed_assets ${_pages_deps}
  COMMENT "Embedding the built pages")
add_library(tavrin_pages STATIC ${TAVRIN_PAGES_CPP})
target_link_libraries(tavrin_pages PUBLIC tavrin_app)

set(TAVRIN_PAGE_SCRIPTS_CPP ${CMAKE_BINARY_DIR}/generated/page_scripts.cpp)
add_custom_command(OUTPUT ${TAVRIN_PAGE_SCRIPTS_CPP}
  COMMAND tavrin_embed_assets --scripts ${TAVRIN_PAGE_SCRIPTS_CPP} tavrin::platform
    kPageApiScript=${_bridge_dir}/page-api.js kRelayScript=${_bridge_dir}/relay.js
  DEPENDS tavrin_embed_assets ${_pages_deps}
  COMMENT "Embedding the page API scripts")
add_library(tavrin_page_scripts STATIC ${TAVRIN_PAGE_SCRIPTS_CPP})
target_link_libraries(tavrin_platform_linux PUBLIC tavrin_page_scripts)
