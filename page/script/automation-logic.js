
    // ---- Automation logic ----
    // Reading replies into response events, matching them to submissions and
    // the review queue's rules go here.

    // The update panel's status line after a check that answered.
    function updateCheckText(answer) {
      if (answer && answer.available) {
        return "Version " + answer.version + " is available. " + (answer.notes || "") +
          " Install only if you trust the published release.";
      }
      return "App is up to date (version " + (answer ? answer.current : "") + ").";
    }

    function updateCheckFailureText(message) {
      return "Cannot check updates: " + message + ". You can continue using Trackwell.";
    }
