    startupStatus.hidden = true;
  } catch (error) {
    showStartupFailure(error);
  }
})();
