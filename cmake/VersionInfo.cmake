# Gives a Windows program the project's version block (US English, code page
# 1252) and icon, as Explorer shows them in the file's Properties.
#   streamtest_add_version_resource(TARGET NAME DESCRIPTION)
function(streamtest_add_version_resource target name description)
  set(STREAMTEST_NAME ${name})
  set(STREAMTEST_DESCRIPTION ${description})
  set(STREAMTEST_ICON ${PROJECT_SOURCE_DIR}/app/StreamTest.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${STREAMTEST_ICON})
endfunction()

# The version and commit for the code: Version.h, in a library of its own,
# written again at every build.
set(STREAMTEST_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/Version.h)
add_custom_target(version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${STREAMTEST_VERSION_HEADER}
          -DPROJECT_VERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${STREAMTEST_VERSION_HEADER}
  COMMENT "Version.h")
add_library(streamtest_version INTERFACE)
target_include_directories(streamtest_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
add_dependencies(streamtest_version version_header)
