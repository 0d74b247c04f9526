# cmake -DACTION=start|stop -DWINESERVER=... -DWINE=... -DWARM_UP=program.exe
#   -DWINE_ENV=VAR=value;... -P wine_session.cmake
#
# Brackets a test session under wine. Without a running wine server every
# program start would also start the server and wine's services, seconds
# each; `start` keeps one server running (and starts the services once by
# running WARM_UP), `stop` ends it.
# The server and the services outlive this script: their output goes to
# /dev/null, not to pipes that would be waited for.
if(ACTION STREQUAL "start")
  # A server left running (by a session cut short) is told to stay; it
  # refuses with status 2, and serves as well.
  execute_process(COMMAND env ${WINE_ENV} ${WINESERVER} --persistent
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND env ${WINE_ENV} ${WINE} ${WARM_UP}
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  COMMAND_ERROR_IS_FATAL ANY)
elseif(ACTION STREQUAL "stop")
  # Nothing to end when the server has already gone.
  execute_process(COMMAND env ${WINE_ENV} ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
