# What the build was made with, in one generated header that every reader includes: a source
# property set in an area's folder never reaches a target made here, and a unity unit can drop it.
set(KETTLEWING_BUILD_NUMBER "" CACHE STRING "Build number shown on the About page; empty shows 0")
# Where reports go is the deployment's choice; an empty address keeps every report in the outbox.
set(KETTLEWING_FEEDBACK_URL "" CACHE STRING "Feedback endpoint: https, or http to localhost/127.0.0.1; empty: none")
set(KETTLEWING_FEEDBACK_KEY "" CACHE STRING "Feedback application key sent as X-Kettlewing-Key; empty: none")
# A build updates itself only when it names an https feed and an Ed25519 public key (base64).
set(KETTLEWING_UPDATE_FEED "" CACHE STRING "https address of the signed update feed; empty: no updater")
set(KETTLEWING_UPDATE_KEY "" CACHE STRING "base64 Ed25519 public key of the update feed; empty: no updater")
function(kw_c_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
kw_c_text(KW_BUILD_VERSION "${PROJECT_VERSION}")
kw_c_text(KW_BUILD_NUMBER "${KETTLEWING_BUILD_NUMBER}")
kw_c_text(KW_BUILD_FEEDBACK_URL "${KETTLEWING_FEEDBACK_URL}")
kw_c_text(KW_BUILD_FEEDBACK_KEY "${KETTLEWING_FEEDBACK_KEY}")
kw_c_text(KW_BUILD_UPDATE_FEED "${KETTLEWING_UPDATE_FEED}")
kw_c_text(KW_BUILD_UPDATE_KEY "${KETTLEWING_UPDATE_KEY}")
# Where the hosts helper's installer and the built helper are, for the note that asks to install
# it. These two paths are the only ones in the header: its few readers miss the compiler cache
# in another clone, nothing else does.
kw_c_text(KW_BUILD_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
kw_c_text(KW_BUILD_BINARY_DIR "${CMAKE_BINARY_DIR}/bin")
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in ${PROJECT_BINARY_DIR}/generated/BuildInfo.h @ONLY)
