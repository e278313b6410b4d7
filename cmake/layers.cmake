# The folders that are libraries, lowest first, with the folders each may
# include and link. A folder never uses one above it, so each layer can be
# built and tested with only what lies below it. Read by the configure step
# (links) and by the build step (includes, check_includes.cmake).
#
#   folder|library|folders it may use
set(TW_LAYERS
  "common|tw_common|"
  "wire|tw_wire|common"
  "platform|tw_platform|common"
  "page|tw_page|common"
  "host/text|tw_text|common"
  "host/http|tw_http|common platform page host/text"
  "host/store|tw_store|common wire platform host/text"
  "host/backup|tw_backup|common wire platform host/text host/store"
  "host/service|tw_service|common wire platform host/text"
  "host/inbox|tw_inbox|common wire host/text host/store"
  "host/update|tw_update|common wire platform host/text host/service"
  "host/api|tw_api|common wire platform page host/text host/http host/store host/backup host/service host/inbox host/update"
  "host/entry|tw_entry|common platform host/http host/api"
)

# Sets <prefix>_FOLDERS, and for each folder F (with "/" as "_"):
# <prefix>_LIB_F and <prefix>_USES_F.
macro(tw_read_layers prefix)
  set(${prefix}_FOLDERS)
  foreach(row IN LISTS TW_LAYERS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 folder)
    list(GET fields 1 library)
    list(LENGTH fields count)
    set(uses "")
    if(count GREATER 2)
      list(GET fields 2 uses)
      separate_arguments(uses UNIX_COMMAND "${uses}")
    endif()
    string(REPLACE "/" "_" key "${folder}")
    list(APPEND ${prefix}_FOLDERS ${folder})
    set(${prefix}_LIB_${key} ${library})
    set(${prefix}_USES_${key} ${uses})
  endforeach()
endmacro()

# Fails the configure step when a layer's library links a layer it may not use.
function(tw_check_layer_links)
  tw_read_layers(layer)
  set(folder_of_library)
  foreach(folder IN LISTS layer_FOLDERS)
    string(REPLACE "/" "_" key "${folder}")
    set(folder_of_${layer_LIB_${key}} ${folder})
  endforeach()
  foreach(folder IN LISTS layer_FOLDERS)
    string(REPLACE "/" "_" key "${folder}")
    set(library ${layer_LIB_${key}})
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    get_target_property(interface_links ${library} INTERFACE_LINK_LIBRARIES)
    foreach(linked IN LISTS links interface_links)
      if(NOT DEFINED folder_of_${linked})
        continue()
      endif()
      set(used ${folder_of_${linked}})
      if(NOT used IN_LIST layer_USES_${key})
        message(FATAL_ERROR
          "${folder} (${library}) links ${used} (${linked}), which is not below it. "
          "A layer uses only the layers listed for it in cmake/layers.cmake.")
      endif()
    endforeach()
  endforeach()
endfunction()
