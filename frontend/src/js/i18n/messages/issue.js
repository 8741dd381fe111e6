// Messages « issue » : formulaire de signalement d’un problème.
export default {
  'issue.title': ['SIGNALER UN PROBLÈME', 'REPORT A PROBLEM'],
  'issue.kind': ['Type', 'Type'],
  'issue.bug': ['Bug', 'Bug'],
  'issue.evolution': ['Évolution', 'Improvement'],
  'issue.summary': ['Titre', 'Title'],
  'issue.summary.placeholder': ['Résumé en une ligne', 'One-line summary'],
  'issue.description': ['Description', 'Description'],
  'issue.description.placeholder': ['Ce que tu faisais, ce qui s’est passé, ce que tu attendais…', 'What you were doing, what happened, what you expected…'],
  'issue.screenshot': ['Joindre une capture de la fenêtre', 'Attach a capture of the window'],
  'issue.context': ['Contexte automatique', 'Automatic context'],
  'issue.refresh': ['Actualiser', 'Refresh'],
  'issue.send': ['SEND', 'SEND'],
  'issue.loading': ['Configuration GitHub en cours de lecture...', 'Reading the GitHub configuration…'],
  'issue.status.relay': ['Envoi par le serveur VENTREL, avec ton compte.', 'Sent through the VENTREL server, with your account.'],
  'issue.status.local': ['Pont natif indisponible : envoi possible seulement depuis l’application.', 'Native bridge unavailable: reports can only be sent from the application.'],
};
