// Library screens that open both as pages of the library and as full-window dialogs of the root.

/** The library search, also opened as a full-window dialog (Ctrl+F). */
export const loadSearchResults = () => import('./search-results/search-results.component').then((m) => m.SearchResultsComponent);

/** The recently viewed list, a page of its own and a full-window dialog (Ctrl+R). */
export const loadRecentlyViewed = () => import('./recently-viewed/recently-viewed.component').then((m) => m.RecentlyViewedComponent);
