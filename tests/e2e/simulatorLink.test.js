import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

import { useApplication } from './harness.js';

const PORT = 49002;
const POLL_MS = 500;
const DATAGRAMS = 24;

async function senderOn(address) {
  const socket = dgram.createSocket('udp4');
  socket.bind({ address, port: 0 });
  await once(socket, 'listening');
  return {
    send: (text) => new Promise((resolve, reject) => socket.send(text, PORT, '127.0.0.1', (e) => (e ? reject(e) : resolve()))),
    close: () => socket.close(),
  };
}

const sentence = (latitude) => `XGPSMy Sim,-80.11,${latitude.toFixed(3)},1200.1,359.05,55.6`;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Le client de la page (interrogation toutes les 500 ms) sur le vrai récepteur, par le vrai pont ;
// les trames partent de ce processus, dans l'espace réseau du fichier.
describe('lien simulateur dans la vraie fenêtre', () => {
  // Page démarrée jusqu'à la carte : la mesure ne croise pas le chargement du reste de la page.
  const session = useApplication({ accept: true });

  test('chaque trame atteint la page en une période d’interrogation au plus ; perte puis second émetteur', async () => {
    const { driver } = session.app;
    const started = await driver.executeAsyncScript(`const done = arguments[0];
      import('./src/js/flight/SimulationReceiver.js').then(async ({ SimulationReceiver }) => {
        const link = { positions: [], statuses: [] };
        window.__simulatorLink = link;
        link.receiver = new SimulationReceiver({
          invoke: (command, args) => window.__VENTREL__.core.invoke(command, args ?? {}),
          onPosition: (position) => link.positions.push({ at: Date.now(), latitude: position.coords.latitude,
            timestamp: position.timestamp, accuracy: position.coords.accuracy }),
          onStatus: (status, detail) => link.statuses.push({ status, sender: detail?.sender ?? null, at: Date.now() }),
        });
        try { await link.receiver.start(); done({ ok: true }); } catch (error) { done({ ok: false, error: String(error) }); }
      });`);
    assert.deepEqual(started, { ok: true });
    // Les premières interrogations croisent encore le travail d'après démarrage de la page.
    await sleep(3000);
    const warmUpReads = (await driver.executeScript('return window.__simulatorLink.statuses.length;'));

    const first = await senderOn('127.0.0.1');
    const second = await senderOn('127.0.0.2');
    const sentAt = new Map();
    try {
      for (let i = 1; i <= DATAGRAMS; i += 1) {
        // Des instants sans rapport avec la période de la page : l'attente couvre toute la période.
        await sleep(600 + Math.floor(Math.random() * 500));
        const latitude = i / 1000;
        sentAt.set(latitude.toFixed(3), Date.now());
        await first.send(sentence(latitude));
        // Le second simulateur est écarté tant que le premier envoie.
        if (i % 6 === 0) await second.send(sentence(80));
      }
      await sleep(POLL_MS * 3);
      const link = await driver.executeScript('return window.__simulatorLink;');
      const latencies = [];
      for (const position of link.positions) {
        const sent = sentAt.get(position.latitude.toFixed(3));
        assert.ok(sent !== undefined, `position inattendue ${position.latitude}`);
        latencies.push(position.at - sent);
        assert.equal(position.accuracy, 1);
      }
      const reads = link.statuses.slice(warmUpReads).map((s) => s.at);
      const periods = reads.slice(1).map((at, i) => at - reads[i]).sort((a, b) => a - b);
      console.log(`[simulateur] périodes d'interrogation (ms) : médiane ${quantile(periods, 0.5)}, max ${periods.at(-1)} ; ${reads.slice(1).map((at, i) => at - reads[i]).join(' ')}`);
      // Deux trames dans une même période : seule la plus récente est remise, c'est voulu.
      const superseded = DATAGRAMS - latencies.length;
      console.log(`[simulateur] ${latencies.length} trames remises, ${superseded} remplacée(s) avant lecture`);
      assert.ok(superseded <= 2, `${superseded} trames jamais lues`);
      assert.equal(link.positions.at(-1).latitude, DATAGRAMS / 1000, 'la dernière trame est remise');
      latencies.sort((a, b) => a - b);
      const summary = {
        min: latencies[0],
        median: quantile(latencies, 0.5),
        p90: quantile(latencies, 0.9),
        max: latencies.at(-1),
        mean: Math.round(latencies.reduce((a, b) => a + b, 0) / latencies.length),
      };
      console.log(`[simulateur] trame → page (ms, ${DATAGRAMS} trames) : ${JSON.stringify(summary)} ; toutes : ${latencies.join(' ')}`);
      // Une période : 500 ms plus le temps de la réponse (la page ne relance qu'après la réponse).
      assert.ok(summary.max <= POLL_MS + 250, `latence maximale ${summary.max} ms`);
      assert.deepEqual(
        [...new Set(link.statuses.map((s) => s.status))],
        ['waiting', 'connected'],
      );
      assert.equal(link.statuses.at(-1).sender, '127.0.0.1');

      // Plus de 5 s de silence : lien perdu ; le second simulateur prend alors la main.
      await sleep(5600);
      const lost = await driver.executeScript('return window.__simulatorLink.statuses.at(-1).status;');
      assert.equal(lost, 'lost');
      await second.send(sentence(45));
      await sleep(POLL_MS * 3);
      const after = await driver.executeScript('return window.__simulatorLink;');
      assert.equal(after.positions.at(-1).latitude, 45);
      const { status, sender } = after.statuses.at(-1);
      assert.deepEqual({ status, sender }, { status: 'connected', sender: '127.0.0.2' });
    } finally {
      first.close();
      second.close();
      await driver.executeAsyncScript(`const done = arguments[0];
        window.__simulatorLink.receiver.stop().then(() => done(true), (error) => done(String(error)));`);
    }
  });
});
