# Builds the page (page/, a Vite project) into ${HALVIX_PAGE_DIST}, which the shell embeds.
# Only the build tree and page/node_modules are written.

set(HALVIX_PAGE_DIR ${CMAKE_SOURCE_DIR}/page)
set(HALVIX_PAGE_DIST ${CMAKE_BINARY_DIR}/page-dist)
set(HALVIX_NODE_MIN 20.19.0)
set(HALVIX_NPM_MIN 10.0.0)

find_program(HALVIX_NODE node)
find_program(HALVIX_NPM npm)
if(NOT HALVIX_NODE OR NOT HALVIX_NPM)
  message(FATAL_ERROR "The page needs Node.js >= ${HALVIX_NODE_MIN} with npm >= ${HALVIX_NPM_MIN} on PATH; "
                      "node: '${HALVIX_NODE}', npm: '${HALVIX_NPM}'. Install them, or configure with -DHALVIX_BUILD_PAGE=OFF.")
endif()
execute_process(COMMAND ${HALVIX_NODE} --version OUTPUT_VARIABLE _node_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _node_rc)
execute_process(COMMAND ${HALVIX_NPM} --version OUTPUT_VARIABLE _npm_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _npm_rc)
string(REGEX REPLACE "^v" "" _node_version "${_node_version}")
if(NOT _node_rc EQUAL 0 OR _node_version VERSION_LESS HALVIX_NODE_MIN)
  message(FATAL_ERROR "The page needs Node.js >= ${HALVIX_NODE_MIN}; ${HALVIX_NODE} reports '${_node_version}'.")
endif()
if(NOT _npm_rc EQUAL 0 OR _npm_version VERSION_LESS HALVIX_NPM_MIN)
  message(FATAL_ERROR "The page needs npm >= ${HALVIX_NPM_MIN}; ${HALVIX_NPM} reports '${_npm_version}'.")
endif()

# npm's own cache and logs go to the build tree too, not to the home folder.
set(HALVIX_NPM_ENV npm_config_cache=${CMAKE_BINARY_DIR}/npm-cache npm_config_update_notifier=false
    npm_config_fund=false npm_config_audit=false)
set(HALVIX_NPM_COMMAND ${CMAKE_COMMAND} -E env ${HALVIX_NPM_ENV} ${HALVIX_NPM})

# The install stamp lives inside node_modules, so deleting node_modules also brings `npm ci` back.
set(_page_installed ${HALVIX_PAGE_DIR}/node_modules/.halvix-installed)
add_custom_command(
  OUTPUT ${_page_installed}
  COMMAND ${HALVIX_NPM_COMMAND} ci --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${_page_installed}
  DEPENDS ${HALVIX_PAGE_DIR}/package.json ${HALVIX_PAGE_DIR}/package-lock.json
  WORKING_DIRECTORY ${HALVIX_PAGE_DIR}
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS
  ${HALVIX_PAGE_DIR}/src/*)
list(APPEND _page_sources
  ${HALVIX_PAGE_DIR}/index.html ${HALVIX_PAGE_DIR}/vite.config.ts ${HALVIX_PAGE_DIR}/tsconfig.json)

set(_page_built ${CMAKE_BINARY_DIR}/page-dist.stamp)
add_custom_command(
  OUTPUT ${_page_built} ${HALVIX_PAGE_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${HALVIX_PAGE_DIST}
  COMMAND ${CMAKE_COMMAND} -E env HALVIX_PAGE_DIST=${HALVIX_PAGE_DIST} ${HALVIX_NPM_ENV} ${HALVIX_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${_page_built}
  DEPENDS ${_page_installed} ${_page_sources}
  WORKING_DIRECTORY ${HALVIX_PAGE_DIR}
  COMMENT "Building the page into ${HALVIX_PAGE_DIST}"
  VERBATIM)

add_custom_target(halvix_page ALL DEPENDS ${_page_built})
