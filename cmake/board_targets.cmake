# The board on the desk as build targets, as `west flash` / `west debug` are for Zephyr users:
#   cmake --build --preset firmware --target flash   (tools/flash.sh with this build's image)
#   cmake --build --preset firmware --target debug   (tools/debug.sh: OpenOCD + gdb-multiarch)
# Each builds the image first and fails, saying what is missing, when no probe is attached.
foreach(action IN ITEMS flash debug)
  add_custom_target(${action}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/${action}.sh $<TARGET_FILE:corvane>
    DEPENDS corvane
    USES_TERMINAL
    VERBATIM)
endforeach()
