import { callsOf, installBridge } from './fakeBridge.js';

const copy = (value) => JSON.parse(JSON.stringify(value));

// La table des profils et la ligne des préférences derrière un faux pont. Les profils listés sont
// rendus tels qu'écrits ; `fail` : commandes qui rejettent.
export function installProfileStore({ profiles = [], prefs = null, fail = {} } = {}) {
  const store = { profiles: copy(profiles), settings: prefs ? { prefs: copy(prefs) } : {} };
  const calls = installBridge((name, args) => {
    if (fail[name]) throw new Error(fail[name]);
    switch (name) {
      case 'db_get_aircraft_profiles': return copy(store.profiles);
      case 'db_put_aircraft_profile': {
        const index = store.profiles.findIndex((profile) => profile.id === args.profile.id);
        if (index >= 0) store.profiles[index] = copy(args.profile);
        else store.profiles.push(copy(args.profile));
        return null;
      }
      case 'db_delete_aircraft_profile':
        store.profiles = store.profiles.filter((profile) => profile.id !== args.id);
        return null;
      case 'db_get_settings': return copy(store.settings);
      case 'db_put_setting':
        store.settings[args.key] = copy(args.value);
        return null;
      default: return null;
    }
  });
  return { store, calls, puts: () => callsOf(calls, 'db_put_aircraft_profile').map((call) => call.args) };
}
