
    // ---- Display helpers shared by every page ----
    // Markup is built as text; every stored value goes in through esc.

    let toastTimer = null;

    const TOAST_MS = 3000;
    const WHOLE_NUMBER = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

    const STATUS_PILLS = {
      saved: ["blue", "Saved"],
      submitted: ["gold", "Submitted"],
      accepted: ["green", "Accepted"],
      declined: ["red", "Declined"],
      followup: ["purple", "Follow up"],
    };

    function $(id) {
      return document.getElementById(id);
    }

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

    function toast(text) {
      const box = $("toast");
      box.textContent = text;
      box.classList.add("show");
      clearTimeout(toastTimer);
      toastTimer = setTimeout(() => box.classList.remove("show"), TOAST_MS);
    }

    // The song link is the thing most often copied; a placeholder in square
    // brackets means the artist has not filled it in yet.
    async function clip(value) {
      const text = textOf(value);
      if (!text || text.startsWith("[")) {
        toast("Add your Spotify song link in Setup first.");
        return;
      }
      if (navigator.clipboard && window.isSecureContext) {
        try {
          await navigator.clipboard.writeText(text);
          toast("Copied to clipboard");
          return;
        } catch {
          // Refused (no permission, page not focused): the older way may still work.
        }
      }
      const area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.position = "fixed";
      area.style.left = "-10000px";
      area.style.top = "0";
      document.body.appendChild(area);
      let copied = false;
      try {
        area.select();
        copied = document.execCommand("copy");
      } catch {
        copied = false;
      }
      area.remove();
      toast(copied ? "Copied to clipboard" : "Select and copy the text manually");
    }
