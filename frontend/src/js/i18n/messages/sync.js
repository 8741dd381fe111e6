// Messages « sync » : états de l’indicateur de synchronisation et dernier échange.
export default {
  'sync.state.synced': ['Synchronisé avec votre compte', 'Synced with your account'],
  'sync.state.syncing': ['Synchronisation en cours…', 'Syncing…'],
  'sync.state.pending': ['{count} modification(s) à envoyer — cliquer pour synchroniser', '{count} change(s) to send — click to sync'],
  'sync.state.offlinePending': ['Hors ligne — {count} modification(s) ne sont que sur cette machine', 'Offline — {count} change(s) only on this machine'],
  'sync.state.offline': ['Hors ligne — rien en attente', 'Offline — nothing pending'],
  'sync.state.error': ['Synchronisation impossible — cliquer pour réessayer', 'Sync failed — click to retry'],
  'sync.lastOnline': ['dernier échange le {date}', 'last exchange on {date}'],
};
