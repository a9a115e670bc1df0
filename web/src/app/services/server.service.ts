// The server list the Xtream Codes login tries the user's credentials against.
import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable } from 'rxjs';

import { ONLINE_SERVICE_URL } from '../../environments/environment';

export interface ServerListEntry {
  name: string;
  url: string;
  active: boolean;
}

@Injectable({ providedIn: 'root' })
export class ServerService {
  private readonly http = inject(HttpClient);

  /** One request per call; the answer is not cached. */
  getServers(): Observable<ServerListEntry[]> {
    return this.http.get<ServerListEntry[]>(`${ONLINE_SERVICE_URL}/api/servers`);
  }
}
