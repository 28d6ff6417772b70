# Fails the UI build early with a clear hint when npm packages are missing.
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "ui/node_modules is missing: run scripts/deps (npm ci in ui/)")
endif()
