
(function trackwell() {
  "use strict";

  // Shown from the first paint, so a browser that cannot run this script
  // leaves the user with advice instead of an empty page.
  const startupStatus = document.getElementById("startupStatus");

  function showStartupFailure(error) {
    const name = error && typeof error.name === "string" && error.name ? error.name : "startup error";
    console.error("Trackwell startup error:", error);
    if (!startupStatus) return;
    startupStatus.textContent = "Trackwell could not finish starting (" + name + "). " +
      "Open Trackwell.exe from the extracted folder. " +
      "If the problem continues, report what the launcher shows. " +
      "If the problem continues, report which browser you use and what you clicked.";
    startupStatus.hidden = false;
  }

  // Everything between this piece and startup-close.js is start-up: any
  // exception there ends it on the error screen, and the page stays as far
  // as it got.
  try {
