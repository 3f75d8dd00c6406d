# The layers of the check's fixture.
set(MORAVEL_QT_FREE_LAYERS core)
set(MORAVEL_PROGRAMS "")
set(MORAVEL_QT_LAYERS forms)
