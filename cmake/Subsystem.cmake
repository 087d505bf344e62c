# voxlet_subsystem(<name> SOURCES <files...> LIBS <targets...>): the library voxlet_<name> of
# one subsystem folder (or platform family), includes rooted at src/, reusing the precompiled
# header.
function(voxlet_subsystem name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(voxlet_${name} STATIC ${ARG_SOURCES})
    target_include_directories(voxlet_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(voxlet_${name} PUBLIC voxlet_options ${ARG_LIBS})
    voxlet_precompiled_headers(voxlet_${name})
endfunction()
