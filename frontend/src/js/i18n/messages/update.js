// Messages « update » : avis de mise à jour des données AIRAC.
export default {
  'update.toast.title': ['Mise à jour disponible', 'Update available'],
  'update.toast.data': ['de nouvelles données aéronautiques sont disponibles', 'new aeronautical data is available'],
  'update.toast.map': ['une nouvelle carte est disponible', 'a new map is available'],
  'update.toast.both': ['de nouvelles données et cartes sont disponibles', 'new data and maps are available'],
  'update.toast.body': ['Cycle AIRAC {cycle} : {what} pour {countries}{size}.', 'AIRAC cycle {cycle}: {what} for {countries}{size}.'],
  'update.toast.later': ['Plus tard', 'Later'],
  'update.toast.apply': ['Mettre à jour', 'Update'],
};
