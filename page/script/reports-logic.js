
    // ---- Results logic ----
    // The measured placements, cost per listener and the return calculator's
    // arithmetic.

    // Entries with a measured stream or listener number, whatever their status.
    function measuredEntries(entries) {
      return entries.filter((own) => own.streams !== null && own.streams !== undefined ||
        own.listeners !== null && own.listeners !== undefined);
    }

    // The review fee spread over the listeners it reached, or "—".
    function costPerListener(spent, listeners) {
      const people = n(listeners);
      const money = n(spent);
      return people !== null && people > 0 && money !== null ? cash(money / people) : "—";
    }

    // One row per accepted placement: what the playlist's followers brought,
    // and its warning signs (health: the workspace's playlistHealth).
    function placementQualityRows(entries, playlistsById, health) {
      const rows = [];
      for (const own of entries) {
        const record = playlistsById.get(own.playlistId);
        if (own.status !== "accepted" || !record) continue;
        rows.push({
          id: record.id,
          name: textOf(record.name),
          followers: fmt(record.followers),
          perThousand: perThousandText(listenersPerThousand(own.listeners, record.followers)),
          perListener: perListenerText(streamsPerListener(own.streams, own.listeners)),
          cost: costPerListener(own.spent, own.listeners),
          signs: health.signs(record),
        });
      }
      return rows;
    }

    // The calculator's four figures from the release's totals and the
    // assumed value per stream.
    function roiFigures(totals, payout) {
      const revenue = totals.streams * (n(payout) ?? 0);
      const spend = totals.spent;
      let gain = "—";
      if (spend > 0) {
        const rate = ((revenue - spend) / spend) * 100;
        gain = (rate > 0 ? "+" : "") + rate.toFixed(1) + "%";
      }
      return [
        ["Illustrative gross revenue", "$" + revenue.toFixed(2)],
        ["Recorded spend", cash(spend)],
        ["Illustrative gross return vs cost", gain],
        ["Cost per measured listener", totals.listeners > 0 ? cash(spend / totals.listeners) : "—"],
      ];
    }

    // The value-per-stream field's number, floored at 0; empty or not a
    // number gives 0.
    function payoutFromField(value) {
      return Math.max(0, n(value) ?? 0);
    }
