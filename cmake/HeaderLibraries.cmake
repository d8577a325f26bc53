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

# kainjow's Mustache templates (Debian's libkainjow-mustache-dev ships the
# header alone, without a CMake package).
find_path(MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(kainjow_mustache INTERFACE IMPORTED)
if(CMAKE_CROSSCOMPILING)
  set_property(TARGET kainjow_mustache PROPERTY INTERFACE_COMPILE_OPTIONS "SHELL:-idirafter ${MUSTACHE_INCLUDE_DIR}")
else()
  set_property(TARGET kainjow_mustache PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${MUSTACHE_INCLUDE_DIR})
endif()
