// Côté page du lien simulateur : démarre le récepteur UDP du programme, interroge son état toutes
// les 500 ms et remet chaque nouveau point du simulateur au mode vol sous la forme d'une position
// de GPS d'appareil. L'état du lien est « waiting », « connected » ou « lost ».

export const SIMULATION_POLL_MS = 500;
// Un point plus vieux n'est jamais remis : le lien est perdu (ou pas encore établi).
export const SIMULATION_STALE_MS = 5000;

const FIX_KEYS = Object.freeze(['latitude', 'longitude', 'altitude', 'heading', 'speed', 'ageMs', 'sequence']);

// Ce que l'état dit de l'émetteur, pour l'affichage : son adresse et les trames refusées.
function linkDetail(reply) {
  if (!reply || typeof reply !== 'object') return null;
  return {
    sender: typeof reply.sender === 'string' ? reply.sender : null,
    invalidDatagrams: Number.isFinite(reply.invalidDatagrams) ? reply.invalidDatagrams : 0,
  };
}

export class SimulationReceiver {
  // `now` : horloge de la page en millisecondes (remplaçable par les essais).
  constructor({ invoke, onPosition, onStatus, now = () => Date.now() }) {
    this.invoke = invoke;
    this.onPosition = onPosition;
    this.onStatus = onStatus;
    this.now = now;
    this.stopped = false;
    this.sequence = null;
    this.timer = null;
    this.starting = null;
  }

  async start() {
    if (this.stopped) return;
    this.starting = this.invoke('simulation_start');
    await this.starting;
    if (this.stopped) return;
    this.onStatus('waiting', null);
    await this.poll();
  }

  async stop() {
    this.stopped = true;
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    // Jamais d'arrêt avant le démarrage : le programme recevrait les deux dans le désordre.
    if (this.starting) {
      try {
        await this.starting;
      } catch {
        // l'échec du démarrage a déjà été rendu à l'appelant de start()
      }
    }
    await this.invoke('simulation_stop');
  }

  async poll() {
    this.timer = null;
    let reply;
    let failed = false;
    try {
      reply = await this.invoke('simulation_status');
    } catch {
      failed = true;
    }
    if (this.stopped) return;
    // Prochaine interrogation 500 ms après cette réponse (jamais deux à la fois), armée avant les
    // rappels : un rappel qui échoue n'arrête pas l'interrogation, un stop() qu'il appelle la désarme.
    this.timer = setTimeout(() => {
      this.poll().catch((error) => console.error('[vols] liaison simulateur :', error));
    }, SIMULATION_POLL_MS);
    if (failed) {
      this.onStatus('lost', null);
    } else if (!reply || typeof reply !== 'object' || !(reply.ageMs <= SIMULATION_STALE_MS)) {
      this.onStatus(this.sequence === null ? 'waiting' : 'lost', linkDetail(reply));
    } else {
      this.onStatus('connected', linkDetail(reply));
      // Même numéro, même point : pas de seconde position.
      if (reply.sequence !== this.sequence) {
        this.sequence = reply.sequence;
        this.onPosition(this.position(reply));
      }
    }
  }

  position(reply) {
    const coords = { accuracy: 1 };
    for (const key of FIX_KEYS) coords[key] = reply[key];
    return { coords, timestamp: this.now() - reply.ageMs };
  }
}
