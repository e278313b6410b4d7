
    // ---- Display helpers shared by every page ----
    // Markup is built as text; every stored value goes in through esc.

    const WHOLE_NUMBER = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

    const STATUS_PILLS = {
      saved: ["blue", "Saved"],
      submitted: ["gold", "Submitted"],
      accepted: ["green", "Accepted"],
      declined: ["red", "Declined"],
      followup: ["purple", "Follow up"],
    };

    function esc(value) {
      return textOf(value)
        .replace(/&/g, "&amp;")
        .replace(/</g, "&lt;")
        .replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;")
        .replace(/'/g, "&#39;");
    }

    function fmt(value) {
      const number = n(value);
      if (number === null) return "—";
      // Half away from zero, and never a "-0".
      const rounded = Math.sign(number) * Math.round(Math.abs(number));
      return WHOLE_NUMBER.format(rounded === 0 ? 0 : rounded);
    }

    function cash(value) {
      const number = n(value);
      return number === null ? "—" : "$" + number.toFixed(2);
    }

    function pill(colour, text) {
      return '<span class="pill ' + colour + '">' + esc(text) + "</span>";
    }

    function tag(record) {
      if (record.featured) return pill("green", "★ High-acceptance focus");
      return pill(record.rateType === "share" ? "purple" : "blue", record.platform);
    }

    function statusTag(status) {
      const [colour, text] = Object.hasOwn(STATUS_PILLS, status) ? STATUS_PILLS[status] : STATUS_PILLS.saved;
      return pill(colour, text);
    }

    function statHTML(cards) {
      return cards.map(([label, value, help]) =>
        '<div class="card stat"><small>' + esc(label) + "</small><strong>" + esc(value) +
        "</strong><span>" + esc(help) + "</span></div>").join("");
    }
