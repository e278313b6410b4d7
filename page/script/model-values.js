
    // ---- Values: how every page reads and converts what it is given ----

    const STATUSES = ["saved", "submitted", "accepted", "declined", "followup"];

    // Reply and import wording that names a status; anything else names none.
    const STATUS_WORDS = new Map([
      ["accepted", "accepted"], ["added", "accepted"], ["placed", "accepted"],
      ["declined", "declined"], ["rejected", "declined"],
      ["submitted", "submitted"], ["pending", "submitted"],
      ["followup", "followup"], ["follow up", "followup"], ["no response", "followup"],
    ]);

    function textOf(value) {
      return value === null || value === undefined ? "" : String(value);
    }

    function n(value) {
      if (value === null || value === undefined) return null;
      if (String(value).trim() === "") return null;
      const number = Number(value);
      return Number.isFinite(number) ? number : null;
    }

    function limited(value, max = 300) {
      return textOf(value).slice(0, max);
    }

    function finite(value, min = 0, max = 1000000000) {
      const number = n(value);
      return number === null ? null : Math.min(max, Math.max(min, number));
    }

    function safeUrl(value) {
      let url;
      try {
        url = new URL(textOf(value));
      } catch {
        return "";
      }
      if (url.protocol !== "https:" || url.username || url.password || !url.hostname) return "";
      return url.href;
    }

    // The response feed is fetched on the artist's behalf, so it must be a
    // public address: nothing on this machine or the local network, and no
    // query or fragment that could smuggle parameters along.
    function feedUrl(value) {
      const address = safeUrl(value);
      // Once serialised, "?" and "#" can only start a query or a fragment,
      // also an empty one.
      if (!address || /[?#]/.test(address)) return "";
      // "localhost." and "printer.local." name the same hosts as without the dot.
      const host = new URL(address).hostname.toLowerCase().replace(/\.$/, "");
      if (host === "localhost" || host.endsWith(".local") || host.endsWith(".internal")) return "";
      if (/^\d+\.\d+\.\d+\.\d+$/.test(host) || host.includes(":")) return "";
      return address;
    }

    function onlyStatus(value) {
      const status = textOf(value);
      return STATUSES.includes(status) ? status : "saved";
    }

    function normalizedStatus(value) {
      return STATUS_WORDS.get(textOf(value).slice(0, 60).trim().toLowerCase()) || "";
    }

    function mkid() {
      return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
    }

    function today() {
      const now = new Date();
      const two = (number) => String(number).padStart(2, "0");
      return String(now.getFullYear()).padStart(4, "0") + "-" + two(now.getMonth() + 1) + "-" + two(now.getDate());
    }

    function slug(value) {
      return textOf(value).trim().toLowerCase().replace(/[^a-z0-9]/g, "");
    }
