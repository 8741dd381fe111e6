// Horloge et minuteries injectées : le temps n'avance que par `advance`, qui joue dans l'ordre
// chaque minuterie échue et laisse passer les suites de promesses entre deux.
import { settle } from './fakeBridge.js';

export function fakeClock(start = 0) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  const nextDue = (until) => [...timers].filter(([, timer]) => timer.at <= until)
    .sort(([idA, a], [idB, b]) => a.at - b.at || idA - idB)[0];
  return {
    now: () => now,
    setTimer(run, ms) {
      const id = nextId;
      nextId += 1;
      timers.set(id, { at: now + Math.max(0, Number(ms) || 0), run });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    pending: () => timers.size,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        const due = nextDue(end);
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = end;
      await settle();
    },
  };
}
