# Header-only libraries from the build machine's packages.
find_package(CLI11 2.0 CONFIG REQUIRED)
find_package(nlohmann_json 3.10 CONFIG REQUIRED)

# In a cross build their headers come from the build machine's include
# folder, which also holds its own C library's headers: searched after the
# target's system folders, it can only supply what those lack.
if(CMAKE_CROSSCOMPILING)
  foreach(library CLI11::CLI11 nlohmann_json::nlohmann_json)
    get_target_property(folders ${library} INTERFACE_INCLUDE_DIRECTORIES)
    list(REMOVE_DUPLICATES folders)
    set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "")
    foreach(folder ${folders})
      set_property(TARGET ${library} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS "SHELL:-idirafter ${folder}")
    endforeach()
  endforeach()
endif()

# Header-only libraries found by a header of theirs: kainjow's Mustache
# templates (Debian's libkainjow-mustache-dev ships the header alone, without
# a CMake package) and Boost.Math's statistical distributions (whose CMake
# package a cross build does not find).
function(streamtest_header_library target header)
  string(MAKE_C_IDENTIFIER "${target}_INCLUDE_DIR" folder)
  find_path(${folder} ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  if(CMAKE_CROSSCOMPILING)
    set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS "SHELL:-idirafter ${${folder}}")
  else()
    set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${${folder}})
  endif()
endfunction()
streamtest_header_library(kainjow_mustache kainjow/mustache.hpp)
streamtest_header_library(boost_math boost/math/distributions/binomial.hpp)
# Boost.PropertyTree's XML writer, for the JUnit XML a run writes.
streamtest_header_library(boost_property_tree boost/property_tree/xml_parser.hpp)
