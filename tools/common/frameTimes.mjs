// Source à placer dans un script de la page : `recordFrames()` relève la durée de chaque image
// jusqu'à l'appel de la fonction qu'elle rend, qui donne { frames, median, p95, list } en millisecondes
// (`list` : les durées, pour les regrouper sur plusieurs tours).
export const FRAME_RECORDER = `
  const recordFrames = () => {
    const frames = [];
    let last = performance.now();
    let running = true;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });
    return () => {
      running = false;
      const sorted = frames.slice(1).sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      return { frames: sorted.length, median: at(0.5), p95: at(0.95), list: sorted };
    };
  };`;
