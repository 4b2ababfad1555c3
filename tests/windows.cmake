# The tests of the Windows build. Each runs as a Windows program; tools/test.d/60-windows.sh runs
# them under wine and the programs end to end against the Linux virtual sensor on a COM port.
set(ROZOVUV_AREA_LABELS unit)
rozovuv_add_test(test_commands SOURCES link/test_commands.cpp LIBS link)
rozovuv_add_test(test_sensor_link SOURCES link/test_sensor_link.cpp LIBS session form_logic)
rozovuv_add_test(test_text SOURCES link/test_text.cpp LIBS link)
rozovuv_add_test(test_read_loop SOURCES link/test_read_loop.cpp LIBS link)
rozovuv_add_test(test_trend_model SOURCES window/test_trend_model.cpp LIBS form_logic)
rozovuv_add_test(test_calibration_record SOURCES session/test_calibration_record.cpp LIBS session)
foreach(t poll_states calibration_log operator_commands request_model poll_sim)
    rozovuv_add_test(test_${t} SOURCES poll/test_${t}.cpp LIBS session form_logic)
endforeach()
rozovuv_add_test(test_readout SOURCES window/test_readout.cpp LIBS session form_logic)
rozovuv_add_test(test_sensor_model SOURCES sim/test_sensor_model.cpp LIBS sim)
rozovuv_add_test(test_sim_adapter SOURCES sim/test_sim_adapter.cpp LIBS session form_logic)
rozovuv_add_test(test_session SOURCES session/test_session.cpp LIBS session form_logic)
rozovuv_add_test(test_language_table SOURCES window/test_language_table.cpp LIBS form_logic)
rozovuv_add_test(test_cli_options SOURCES cli/test_cli_options.cpp LIBS cli_core)
rozovuv_add_test(test_cli_format SOURCES cli/test_cli_format.cpp LIBS cli_core)
rozovuv_add_test(test_history_recorder SOURCES history/test_history_recorder.cpp LIBS history)
add_executable(history_writer history/history_writer.cpp)
target_link_libraries(history_writer PRIVATE history)
rozovuv_add_test(test_history_store SOURCES history/test_history_store.cpp
                 LIBS history SQLite::SQLite3)
target_compile_definitions(test_history_store PRIVATE ROZOVUV_HISTORY_WRITER="history_writer.exe")
add_dependencies(test_history_store history_writer)
# The service report's visit rule and the report command's refusals under wine; its PDF is read
# back by 60-windows.sh, as the prefix has no poppler.
rozovuv_add_test(test_service_report SOURCES report/test_service_report.cpp LIBS report)
target_compile_definitions(test_service_report PRIVATE ROZOVUV_CLI_PROGRAM="rozovuvivod-cli.exe")
add_dependencies(test_service_report rozovuvivod-cli)
rozovuv_add_test(test_serial_adapter_win SOURCES link/backends/test_serial_adapter_win.cpp LIBS session)
rozovuv_add_test(test_settings_win SOURCES app/test_settings_win.cpp LIBS app_services)

set(ROZOVUV_AREA_LABELS gui)
rozovuv_add_test(test_form_layout SOURCES window/test_form_layout.cpp window/form_rig.h
    LIBS window app_services)
set_target_properties(test_form_layout PROPERTIES AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/window)
rozovuv_add_test(test_form_operation SOURCES window/test_form_operation.cpp window/form_rig.h
    LIBS window app_services)

# Crashes on purpose with the port open; 60-windows.sh reads what its crash handler did.
add_executable(crash_with_port_open link/backends/crash_with_port_open.cpp)
target_link_libraries(crash_with_port_open PRIVATE link_backends)
