# bt_add_windows_resources(TARGET DESCRIPTION): gives a Windows program the project's icon, version
# information from the project's version, and an application manifest, through a resource script
# made from packaging/windows/program.rc.in.
set(BT_PUBLISHER "The boardterm developers")

function(bt_add_windows_resources TARGET DESCRIPTION)
    set(BT_RC_NAME ${TARGET})
    set(BT_RC_DESCRIPTION ${DESCRIPTION})
    set(BT_RC_PUBLISHER ${BT_PUBLISHER})
    set(BT_RC_COPYRIGHT "Copyright 2026 ${BT_PUBLISHER}. MIT licence.")
    set(BT_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/boardterm.ico)
    set(BT_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.manifest)
    set(BT_RC_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(BT_RC_VERSION_DOTS
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${BT_RC_MANIFEST}
                   @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.rc @ONLY)
    target_sources(${TARGET} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.rc)
    # The script names the icon and the manifest: a change to either rebuilds it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.rc PROPERTIES
        OBJECT_DEPENDS "${BT_RC_ICON};${BT_RC_MANIFEST}")
endfunction()
