// down4x: the average of the 4x4 texels around the coordinate.
uniform sampler2D u_TextureMap;
uniform vec2 u_InvTexRes;

varying vec2 var_Tex1;

void main()
{
	vec4 sum = vec4(0.0);
	for (int j = 0; j < 4; j++)
	{
		for (int i = 0; i < 4; i++)
		{
			vec2 offset = vec2(float(i) - 1.5, float(j) - 1.5);
			sum += texture2D(u_TextureMap, var_Tex1 + u_InvTexRes * offset);
		}
	}
	gl_FragColor = sum * 0.0625;
}
