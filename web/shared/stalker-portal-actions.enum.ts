// The `action` values of the Stalker portal API that the client knows.

export enum StalkerPortalActions {
  GetCategories = 'get_categories',
  GetGenres = 'get_genres',
  CreateLink = 'create_link',
  GetOrderedList = 'get_ordered_list',
  Favorites = 'favorites',
  Handshake = 'handshake',
  DoAuth = 'do_auth',
}
