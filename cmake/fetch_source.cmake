# Debian's source package of a library that the Windows builds compile from source,
# fetched once into build/sources (checked against apt's signed index by the fetch
# script). Sets VAR, a cache path that may point elsewhere, to its tree; CHECK is a file
# of the tree that must be there.
function(velora_fetch_source package var check)
  set(${var} "${CMAKE_SOURCE_DIR}/build/sources/${package}" CACHE PATH
      "${package} source tree for the Windows builds")
  if(NOT EXISTS "${${var}}/${check}")
    get_filename_component(_sources_dir "${${var}}" DIRECTORY)
    execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fetch-source.sh" ${package}
                            "${_sources_dir}" RESULT_VARIABLE _fetched)
    if(NOT _fetched EQUAL 0 OR NOT EXISTS "${${var}}/${check}")
      message(FATAL_ERROR "cannot fetch ${package}'s source package into ${_sources_dir}")
    endif()
  endif()
endfunction()
