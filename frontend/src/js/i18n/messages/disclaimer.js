// Messages « disclaimer » : conditions d’utilisation affichées au démarrage.
export default {
  'disclaimer.title': ['Conditions d’utilisation', 'Terms of use'],
  'disclaimer.p1': [
    'Vous devez lire et accepter les conditions ci-dessous avant d’utiliser ce logiciel.',
    'You must read and accept the terms below before using this software.',
  ],
  'disclaimer.p2': [
    'Ventrel est un outil d’aide à la préparation des vols VFR. Il ne constitue pas une source officielle d’information aéronautique et ne remplace pas la documentation réglementaire, les briefings météo, les NOTAM, les cartes publiées, ni les décisions opérationnelles du pilote.',
    'Ventrel is a tool to help prepare VFR flights. It is not an official source of aeronautical information and does not replace the regulatory documentation, weather briefings, NOTAM, published charts, or the pilot’s operational decisions.',
  ],
  'disclaimer.p3': [
    'Certaines données aéronautiques affichées proviennent d’openAIP. Conformément à l’avertissement openAIP, ces données ne sont pas certifiées, peuvent contenir des erreurs ou être incomplètes et ne doivent jamais être utilisées comme source primaire de navigation ou de planification de vol.',
    'Some of the aeronautical data shown comes from openAIP. In line with the openAIP disclaimer, this data is not certified, may contain errors or be incomplete, and must never be used as a primary source for navigation or flight planning.',
  ],
  'disclaimer.p4': [
    'Avant tout vol, le pilote doit vérifier l’ensemble des informations nécessaires dans la documentation officielle à jour du ou des pays survolés: AIP, SUP AIP, NOTAM, cartes aéronautiques, météo aéronautique, réglementation applicable et consignes des autorités compétentes.',
    'Before any flight, the pilot must check all the necessary information in the current official documentation of the country or countries overflown: AIP, AIP SUP, NOTAM, aeronautical charts, aviation weather, applicable regulations and instructions from the competent authorities.',
  ],
  'disclaimer.p5': [
    'Le commandant de bord reste seul responsable de la préparation, de la conduite, de la sécurité et de la conformité réglementaire du vol.',
    'The pilot in command remains solely responsible for the preparation, conduct, safety and regulatory compliance of the flight.',
  ],
  'disclaimer.p6': [
    'Ce logiciel ne doit pas être utilisé comme outil de navigation principal, notamment en conditions IMC, ni comme base unique pour une décision de vol.',
    'This software must not be used as a primary navigation tool, particularly in IMC, nor as the sole basis for a flight decision.',
  ],
  'disclaimer.accept': ['J’accepte', 'I accept'],
  'disclaimer.decline': ['Je refuse et quitte', 'I decline and quit'],
};
