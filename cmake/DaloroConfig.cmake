# Build-time configuration: the service addresses and the auth service's publishable key. Each is
# a cache variable named like the key the program reads, so a build for another environment sets
# them on the configure line, e.g. -DDLSupabaseURL=https://auth.example.com/.
# The defaults point at the local emulators that scripts/emulators (and scripts/run) starts.
#
# The emulators' fixed ports, in this one place: the emulator programs take them as their defaults
# (tools/emulators/common/LocalPorts.h) and the default addresses below point at them.
set(DALORO_AUTH_EMULATOR_PORT 54321)
set(DALORO_BACKEND_EMULATOR_PORT 54322)
set(DALORO_SPEECH_EMULATOR_PORT 54323)
set(DLAPIBaseURL "http://127.0.0.1:${DALORO_BACKEND_EMULATOR_PORT}/" CACHE STRING
    "Base address of the product backend")
set(DLSupabaseURL "https://127.0.0.1:${DALORO_AUTH_EMULATOR_PORT}/" CACHE STRING
    "Base address of the auth service (https)")
set(DLSupabasePublishableKey "daloro-local-publishable-key" CACHE STRING
    "Publishable key sent to the auth service")
set(DLUpdateFeedURL "" CACHE STRING
    "Address of the update feed (https); empty: this build never checks for updates")

# The values reach the core library through a generated header, so that changing one rebuilds only
# the code that reads it. An empty value means the key is not set.
set(DALORO_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in ${DALORO_GENERATED_DIR}/core/BuildConfig.h @ONLY)
include_directories(${DALORO_GENERATED_DIR})
