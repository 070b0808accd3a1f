# The header-only packages (CLI11, nlohmann-json) for a cross build: their own
# package files add /usr/include, which would bring the host's C library headers in.
# Here they come from a folder that holds only their headers.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers}/include ${host_headers}/cmake)
foreach(dir CLI nlohmann)
  if(NOT EXISTS ${host_headers}/include/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/include/${dir} SYMBOLIC)
  endif()
endforeach()
foreach(package_target IN ITEMS "CLI11;CLI11::CLI11" "nlohmann_json;nlohmann_json::nlohmann_json")
  list(GET package_target 0 package)
  list(GET package_target 1 target)
  file(WRITE ${host_headers}/cmake/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/include)\n"
       "endif()\n")
  set(${package}_DIR ${host_headers}/cmake CACHE PATH "" FORCE)
endforeach()
