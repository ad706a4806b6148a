skrytex_add_test(tst_mainwindow SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_mainwindow.cpp LIBS skrytex_ui)
skrytex_add_test(tst_messagedialogs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_messagedialogs.cpp LIBS skrytex_ui)
skrytex_add_test(tst_application SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_application.cpp LIBS skrytex_ui)
