# The splash window runs on a virtual desktop of several monitors (its own main sets that up).
skrytex_add_test(tst_splash SOURCES tst_splash.cpp LIBS skrytex_ui)
skrytex_add_test(tst_about SOURCES tst_about.cpp LIBS skrytex_ui)
